# What makes the shipped binaries reproducible and small, shared by the Linux build (the top-level
# CMakeLists.txt) and the Windows build (windows/CMakeLists.txt).

# The same commit built in two folders gives the same bytes: no folder's path goes into what is
# compiled (debug information, __FILE__). The source tree becomes "." and the build folder
# "build"; the later map wins, so a build folder inside the source tree is "build" too. (C and C++
# only: the resource compiler takes no such option.)
macro(zel_map_build_paths source_root)
  zel_map_path(${source_root} .)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
endmacro()

# Maps a folder to `name` in what is compiled, spelt from the root and as the build folder sees it
# ("..", "glew-src/glew-2.2.0"): ccache with a base_dir hands the compiler such relative paths, and
# a build through ccache must give the same bytes as one without. Maps added later win.
macro(zel_map_path dir name)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${dir}=${name}>")
  file(RELATIVE_PATH zel_relative ${CMAKE_BINARY_DIR} ${dir})
  string(REGEX REPLACE "/$" "" zel_relative "${zel_relative}")
  if(zel_relative AND NOT IS_ABSOLUTE "${zel_relative}")
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${zel_relative}=${name}>")
  endif()
endmacro()

# A shipped binary is stripped as it is linked, so the binary the tests run is the one the archives
# carry. Its debug information goes beside it as NAME.debug, which the binary names in its debug
# link (gdb finds it there); the release keeps those files beside the archives.
function(zel_split_debug target)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "objcopy not found: it strips ${target} and keeps its debug information")
  endif()
  # objcopy stamps a PE file it writes with the time (SOURCE_DATE_EPOCH when set): 0, as the
  # linker leaves it (--no-insert-timestamp). ELF files carry no time.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${objcopy} --strip-unneeded --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
