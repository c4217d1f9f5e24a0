# Installs the service files of this folder under the install-time prefix
# (CMAKE_INSTALL_PREFIX, DESTDIR honoured), with the paths as systemd and
# GNU layouts have them; under /usr:
#   /usr/bin/tavru-matter-controller                      (install(TARGETS))
#   /usr/lib/systemd/system/tavru-matter-controller.service
#   /usr/lib/sysusers.d/tavru-matter-controller.conf
#   /etc/tavru-matter-controller/config.json              (an existing one is kept)
#   /usr/share/doc/tavru-matter-controller/README.md
# Under another prefix the unit names that prefix's binary and configuration.
set(name tavru-matter-controller)
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(sysconfdir "/etc")
else()
  set(sysconfdir "${prefix}/etc")
endif()
set(config "${sysconfdir}/${name}/config.json")

file(READ "${TAVRU_PACKAGING_DIR}/${name}.service" unit)
string(REPLACE "/usr/bin/${name}" "${prefix}/bin/${name}" unit "${unit}")
string(REPLACE "/etc/${name}/config.json" "${config}" unit "${unit}")
string(REPLACE "file:///usr/share/doc/" "file://${prefix}/share/doc/" unit "${unit}")
set(staging "${TAVRU_STAGING}")
file(WRITE "${staging}/${name}.service" "${unit}")
file(INSTALL DESTINATION "${prefix}/lib/systemd/system" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${staging}/${name}.service")

file(INSTALL DESTINATION "${prefix}/lib/sysusers.d" TYPE FILE RENAME "${name}.conf"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${TAVRU_PACKAGING_DIR}/${name}.sysusers")
file(INSTALL DESTINATION "${prefix}/share/doc/${name}" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${TAVRU_README}")

# A configuration the administrator changed stays as it is.
if(EXISTS "$ENV{DESTDIR}${config}")
  message(STATUS "Kept: $ENV{DESTDIR}${config}")
else()
  file(INSTALL DESTINATION "${sysconfdir}/${name}" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${TAVRU_PACKAGING_DIR}/config.json")
endif()
