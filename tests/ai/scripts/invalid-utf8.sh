#!/bin/sh
printf "\377ok"
printf "bad \300\n" >&2
