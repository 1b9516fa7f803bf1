# Turns the C headers' plain reference comments into documentation
# comments for Doxygen, without changing the headers themselves: section
# banners become named member groups, the opening comment the file's
# description, a comment before a declaration its description, and a
# comment after a field that field's.

# The comment that opens the file describes it; the first group opens
# before the include guard and the first section banner closes it.
1s|^/\* \(.*\)$|/** @file\n * \1|
1,/^#ifndef/s|^#ifndef|/** @{ */\n#ifndef|
# Sections: /* ==== memory ==== */
s|^/\* ==== \(.*[^ =]\) =* \*/$|/** @} */\n/** @name \1 */\n/** @{ */|
# A comment after code on its line documents that field or value.
s|\([;,{]\s*\)/\* |\1/**< |
# Any other comment that starts a line documents what follows it.
s|^\(\s*\)/\* |\1/** |
# A percent sign belongs to a format, not to Doxygen.
s|%|\\%|g
# The last group closes at the end of the file.
$s|$|\n/** @} */|
