# Speed of the 16 kHz WAV conversion against the ffmpeg command-line tool on the same input.
# Run by hand: build/release/bench/bench_wav_conversion
add_executable(bench_wav_conversion ${CMAKE_CURRENT_LIST_DIR}/wav_conversion.cpp)
corvel_target_defaults(bench_wav_conversion)
target_link_libraries(bench_wav_conversion PRIVATE corvel_core)
