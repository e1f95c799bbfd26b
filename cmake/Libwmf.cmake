# libwmf (Debian libwmf-dev) as the target Libwmf::libwmf, with libpng, in which libwmf's GD device
# hands out its pictures. libwmf's headers include FreeType's, whose folder pkg-config names; only
# libwmf and libwmflite themselves are linked.
if(NOT TARGET Libwmf::libwmf)
  pkg_check_modules(LIBWMF REQUIRED libwmf)
  find_library(LIBWMF_WMF_LIBRARY wmf REQUIRED)
  find_library(LIBWMF_WMFLITE_LIBRARY wmflite REQUIRED)
  find_package(PNG REQUIRED)
  add_library(Libwmf::libwmf INTERFACE IMPORTED)
  target_include_directories(Libwmf::libwmf SYSTEM INTERFACE ${LIBWMF_INCLUDE_DIRS})
  target_link_libraries(Libwmf::libwmf INTERFACE ${LIBWMF_WMF_LIBRARY} ${LIBWMF_WMFLITE_LIBRARY} PNG::PNG)
endif()
