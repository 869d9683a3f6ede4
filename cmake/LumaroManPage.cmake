# Writes the manual page of lumaro_bci from its --help and --version texts, gzipped
# without a time stamp.
# Usage: cmake -DPROGRAM=<lumaro_bci> -DOUTPUT=<lumaro_bci.1.gz> -P LumaroManPage.cmake
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE help_result)
execute_process(COMMAND "${PROGRAM}" --version OUTPUT_VARIABLE version RESULT_VARIABLE version_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT help_result EQUAL 0 OR NOT version_result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help or --version failed")
endif()
string(REGEX REPLACE "^Lumaro BCI " "" version_number "${version}")

# roff: a backslash is written "\e"; a line that starts with "." or "'" is a request, so
# such a line starts with "\&".
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REPLACE "-" "\\-" help "${help}")

set(page ".TH LUMARO_BCI 1 \"\" \"Lumaro BCI ${version_number}\" \"User Commands\"
.SH NAME
lumaro_bci \\- neurofeedback with an EEG headband or headphones
.SH SYNOPSIS
.B lumaro_bci
[\\fIoptions\\fR] [\\fIarguments for the application\\fR]
.SH DESCRIPTION
What lumaro_bci \\-\\-help says:
.PP
.nf
${help}.fi
.SH VERSION
${version}
")
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
get_filename_component(plain "${OUTPUT}" NAME_WLE)
file(WRITE "${folder}/${plain}" "${page}")
execute_process(COMMAND gzip -9nf "${folder}/${plain}" RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "gzip of ${folder}/${plain} failed")
endif()
