# Writes the text keys of the US English table without their texts: P(key) for each plain
# text row, and each message function row as it stands. The accessor `S` declares and
# defines its members from this list, so a change of an English text compiles only the
# table; the file is written only when the keys change, so nothing that includes it
# compiles again.
# Usage: cmake -DTABLE=<messages_en_us.inc> -DOUTPUT=<messages_keys.inc> -P LumaroMessageKeys.cmake
file(STRINGS "${TABLE}" rows ENCODING UTF-8 REGEX "^[PF]\\(")
set(keys "// The text keys of messages_en_us.inc, written by cmake/LumaroMessageKeys.cmake.\n")
foreach(row IN LISTS rows)
  if(row MATCHES "^P\\(([A-Za-z0-9_]+),")
    string(APPEND keys "P(${CMAKE_MATCH_1})\n")
  elseif(row MATCHES "^F\\([A-Za-z0-9_]+, *[A-Za-z0-9_]+, *[0-9]+\\)$")
    string(APPEND keys "${row}\n")
  else()
    message(FATAL_ERROR "${TABLE}: a row that is neither P(key, text) nor F(key, function, arity): ${row}")
  endif()
endforeach()
file(WRITE "${OUTPUT}.new" "${keys}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
