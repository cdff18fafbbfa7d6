# cmake -DPACKER=... -DVERSION=... -DOUTPUT=... -P man_page.cmake
# The manual page of feldro-onefile, made from the packer's own help texts
# (the overview and each command's), so that it says what --help says.
function(help_of variable)
  execute_process(COMMAND ${PACKER} ${ARGN} --help OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
  # roff: a backslash is written \e, and a line may not begin with . or '.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

help_of(overview)
set(page ".TH FELDRO-ONEFILE 1 \"\" \"feldro-onefile ${VERSION}\" \"User Commands\"
.SH NAME
feldro-onefile \\- turns a Windows application into one executable file
.SH SYNOPSIS
.nf
${overview}.fi
")
foreach(command pack list extract info)
  help_of(help ${command})
  string(TOUPPER "${command}" title)
  string(APPEND page ".SH ${title}\n.nf\n${help}.fi\n")
endforeach()
string(APPEND page ".SH SEE ALSO
The README and docs/ of the package: /usr/share/doc/feldro-onefile on
Debian, beside bin/ in the Windows zip.
")
file(WRITE ${OUTPUT} "${page}")
