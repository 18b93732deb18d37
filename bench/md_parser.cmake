# The formula parser's evaluation loop, side by side with muparser's on the same formula.
pkg_check_modules(MUPARSER IMPORTED_TARGET muparser)
if(MUPARSER_FOUND)
  qerno_bench(md_parser ${CMAKE_CURRENT_SOURCE_DIR}/md_parser.cpp LIBS qerno_formula PkgConfig::MUPARSER)
endif()
