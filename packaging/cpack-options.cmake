# Read by cpack itself: MEMBERDESK_DEB_RELEASE=N cpack ... makes a newer
# package of the same build (the upgrade test installs one over the other).
if(DEFINED ENV{MEMBERDESK_DEB_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_RELEASE $ENV{MEMBERDESK_DEB_RELEASE})
endif()
