# Copies resources/ into the bundle: everything into Resources/, except
# params/, which goes to SharedSupport/params/ where the engines look. The
# reaction database data/ts.db is also placed as Resources/ts.db, where the
# reaction search looks.
# Run as: cmake -DSRC=<resources> -DBUNDLE=<bundle> -P StageResources.cmake
file(MAKE_DIRECTORY "${BUNDLE}/bin" "${BUNDLE}/Resources" "${BUNDLE}/SharedSupport/params" "${BUNDLE}/Frameworks")
if(EXISTS "${SRC}")
  file(GLOB entries RELATIVE "${SRC}" "${SRC}/*")
  foreach(entry ${entries})
    if(entry STREQUAL "params")
      file(COPY "${SRC}/params/" DESTINATION "${BUNDLE}/SharedSupport/params")
    else()
      file(COPY "${SRC}/${entry}" DESTINATION "${BUNDLE}/Resources")
    endif()
  endforeach()
endif()
if(EXISTS "${SRC}/data/ts.db")
  file(COPY "${SRC}/data/ts.db" DESTINATION "${BUNDLE}/Resources")
endif()
