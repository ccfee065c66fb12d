# Copies the manual page PAGE to OUTPUT with the project's version VERSION
# after the source's name in the footer field of its .TH line ("desctidy"
# becomes "desctidy 1.1.0"). The committed pages carry no version, so they
# read right with man -l too.
file(READ ${PAGE} text)
string(REGEX REPLACE "^(\\.TH [^\n]* \"[a-z]+)\"" "\\1 ${VERSION}\"" text "${text}")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
