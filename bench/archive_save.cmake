# One save into archives of 100, 1,000 and 5,000 recordings, beside dd writing and syncing
# the same number of bytes. Run: build/release/bench/bench_archive_save [work folder [sizes...]]
add_executable(bench_archive_save ${CMAKE_CURRENT_LIST_DIR}/archive_save.cpp)
corvel_target_defaults(bench_archive_save)
target_link_libraries(bench_archive_save PRIVATE corvel_core)
