# Puts the delivered empty database into the program folder only where no
# database is: a rebuild must never replace the shop's data.
# cmake -DSOURCE=<delivered file> -DTARGET=<program folder database> -P PlaceDatabase.cmake
if(NOT EXISTS "${TARGET}")
  get_filename_component(dir "${TARGET}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${SOURCE}" "${TARGET}.part")
  file(RENAME "${TARGET}.part" "${TARGET}")
endif()
