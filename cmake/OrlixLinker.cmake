# Links with lld when it is installed (ORLIX_LLD, on by default). The test
# programs are many and carry the debug information of everything they link;
# the default linker spends minutes of a cold build on them, lld seconds.
# The Windows plug-in's cross builds (installer_ui/) keep their own linker.
option(ORLIX_LLD "Link with lld when it is installed" ON)
find_program(ORLIX_LLD_PROGRAM ld.lld)
if(ORLIX_LLD AND ORLIX_LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()
