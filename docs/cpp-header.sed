# The same for the C++ layer, whose comments start with "//": sections
# ("// ---- owning handles ----") become named member groups inside the
# namespace.
1s|^// \(.*\)$|/// @file\n/// \1|
s|^namespace yarvo {$|&\n/** @{ */|
s|^}  // namespace yarvo$|/** @} */\n&|
s|^// ---- \(.*[^ -]\) -*$|/** @} */\n/** @name \1 */\n/** @{ */|
s|\([;,{]\s*\)// |\1///< |
s|^\(\s*\)// |\1/// |
s|%|\\%|g
