# Decodes and encodes an index.json of 1,000 fully processed recordings and compares the
# decoding time with Python's json.load on the same file. Run: build/release/bench/json_roundtrip
add_executable(json_roundtrip ${CMAKE_CURRENT_LIST_DIR}/json_roundtrip.cpp)
corvel_target_defaults(json_roundtrip)
target_link_libraries(json_roundtrip PRIVATE corvel_core)
