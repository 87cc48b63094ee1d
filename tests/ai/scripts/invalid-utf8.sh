#!/bin/sh
# A byte order mark, a stray byte, a valid character, then characters cut short after two of
# three and three of four bytes, and an overlong form whose two bytes are each invalid alone.
printf "\357\273\277\377ok \342\234\223 \342\202A \360\237\230B \300\200C"
printf "bad \300\n" >&2
