# Copies the manual page PAGE to OUTPUT with the project's version VERSION in
# place of @PROJECT_VERSION@ (the version field of its .TH line).
file(READ ${PAGE} text)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
