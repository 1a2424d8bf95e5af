# Builds the map page: the page template with the map library's style sheet and script written
# into it, so that the page needs nothing from the network but its map tiles.
# -DTEMPLATE=... -DLEAFLET_CSS=... -DLEAFLET_JS=... -DOUTPUT=...
cmake_minimum_required(VERSION 3.25)
file(READ "${TEMPLATE}" page)
file(READ "${LEAFLET_CSS}" css)
file(READ "${LEAFLET_JS}" js)
string(FIND "${js}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${LEAFLET_JS} holds </script and cannot be written into the page")
endif()
string(REPLACE "/*@LEAFLET_CSS@*/" "${css}" page "${page}")
string(REPLACE "/*@LEAFLET_JS@*/" "${js}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
