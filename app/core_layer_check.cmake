# Checks that no source of app_core includes a header of app_gui or of Qt's widget modules.
# The compiler already refuses the widget headers by their short names (the core has no
# widget include folders); this catches the rest: a header of the UI kit, the screens,
# the theme or the router, even one without widgets, and <QtWidgets/...> by its long name.
#   cmake -DSOURCES_FILE=<list of core sources> -DGUI_REGEX=<gui paths> -P core_layer_check.cmake
file(STRINGS "${SOURCES_FILE}" sources)
set(offences "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "[<\"](${GUI_REGEX})" OR line MATCHES "<Qt(Widgets|SvgWidgets|MultimediaWidgets|OpenGLWidgets|PrintSupport)[/>]")
      string(STRIP "${line}" line)
      string(APPEND offences "  ${source}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(offences)
  message(FATAL_ERROR "Sources of app_core include widgets or app_gui headers:\n${offences}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources of app_core include no widget header")
