# Compile settings shared by every target of our own (never applied to third-party code).
function(corvel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(CORVEL_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(CORVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# With Ninja, CMake 3.25 reruns a target's moc step only when a header it already knows
# changes, so a header added to the target later (after a pull or a merge) never gets its
# moc code and the link fails. Call this after all of a target's sources are added: when
# the source list changes, it drops the moc step's stamp so the next build reruns it.
function(corvel_refresh_moc_on_new_sources target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(binary_dir ${target} BINARY_DIR)
  string(SHA1 digest "${sources}")
  set(record ${binary_dir}/${target}_sources.sha1)
  set(previous "")
  if(EXISTS ${record})
    file(READ ${record} previous)
  endif()
  if(NOT previous STREQUAL digest)
    file(REMOVE ${binary_dir}/${target}_autogen/timestamp)
    file(WRITE ${record} ${digest})
  endif()
endfunction()
