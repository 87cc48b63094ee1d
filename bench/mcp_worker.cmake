# CorvelMCP's worker timed as whole processes over a generated archive of 1,000 recordings with
# 30-minute transcripts, beside Python's json.load of the same index.json. Run by hand:
#   cmake --build --preset release --target bench_mcp_worker
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(bench_mcp_worker
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/mcp_worker.py $<TARGET_FILE:CorvelMCP>
  DEPENDS CorvelMCP
  USES_TERMINAL
  COMMENT "Timing the CorvelMCP worker")
