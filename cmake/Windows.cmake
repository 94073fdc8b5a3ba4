# The Windows programs' resources (icon, version information, manifest) and their install: the
# programs alone; scripts/windows.sh adds the DLLs, the licences and the installer.
#
# Included from src/app/CMakeLists.txt once tavrino (desktop, tavrino.exe) and tavrino_console
# (tavrino.com) exist.

find_program(TAVRINO_CONVERT NAMES convert REQUIRED DOC "ImageMagick's convert, which makes the icon")
set(tavrino_ico "${PROJECT_BINARY_DIR}/windows/tavrino.ico")
set(tavrino_ico_sizes 16 20 24 32 40 48 64 256)
set(tavrino_ico_layers)
foreach(size IN LISTS tavrino_ico_sizes)
  list(APPEND tavrino_ico_layers "(" "${PROJECT_SOURCE_DIR}/src/app/tavrino.png" -resize "${size}x${size}" ")")
endforeach()
add_custom_command(
  OUTPUT "${tavrino_ico}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/windows"
  COMMAND "${TAVRINO_CONVERT}" -background none ${tavrino_ico_layers} "${tavrino_ico}"
  DEPENDS "${PROJECT_SOURCE_DIR}/src/app/tavrino.png"
  COMMENT "Making the program's icon"
  VERBATIM)

set(TAVRINO_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
string(REPLACE "." "," TAVRINO_VERSION_COMMAS "${TAVRINO_VERSION_QUAD}")
set(TAVRINO_MANIFEST "${PROJECT_BINARY_DIR}/windows/tavrino.manifest")
set(TAVRINO_ICO "${tavrino_ico}")
configure_file("${PROJECT_SOURCE_DIR}/data/windows/tavrino.manifest" "${TAVRINO_MANIFEST}" @ONLY)

foreach(target IN ITEMS tavrino tavrino_console)
  if(target STREQUAL "tavrino")
    set(TAVRINO_FILE_NAME "tavrino.exe")
    set(TAVRINO_DESCRIPTION "Tavrino: recálculo do estoque da loja")
  else()
    set(TAVRINO_FILE_NAME "tavrino.com")
    set(TAVRINO_DESCRIPTION "Tavrino: recálculo do estoque da loja (linha de comando)")
  endif()
  set(rc "${PROJECT_BINARY_DIR}/windows/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/data/windows/tavrino.rc.in" "${rc}" @ONLY)
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${tavrino_ico};${TAVRINO_MANIFEST}")
  target_sources(${target} PRIVATE "${rc}")
endforeach()

install(TARGETS tavrino tavrino_console RUNTIME DESTINATION .)
