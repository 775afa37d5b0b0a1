# Copies resources/ into the bundle: everything into Resources/, except
# params/, which goes to SharedSupport/params/ where the engines look, and
# data/, whose contents go straight into Resources/ (the name database, the
# reaction database ts.db).
# Run as: cmake -DSRC=<resources> -DBUNDLE=<bundle> -P StageResources.cmake
file(MAKE_DIRECTORY "${BUNDLE}/bin" "${BUNDLE}/Resources" "${BUNDLE}/SharedSupport/params" "${BUNDLE}/Frameworks")
if(EXISTS "${SRC}")
  file(GLOB entries RELATIVE "${SRC}" "${SRC}/*")
  foreach(entry ${entries})
    if(entry STREQUAL "params")
      file(COPY "${SRC}/params/" DESTINATION "${BUNDLE}/SharedSupport/params")
    elseif(entry STREQUAL "data")
      file(COPY "${SRC}/data/" DESTINATION "${BUNDLE}/Resources")
    else()
      file(COPY "${SRC}/${entry}" DESTINATION "${BUNDLE}/Resources")
    endif()
  endforeach()
endif()
