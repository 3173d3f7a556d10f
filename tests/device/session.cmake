# The device session: its pure rules, and every command against the device simulator over a pseudo-terminal.
qv_add_qtest(tst_sessionrules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sessionrules.cpp
  LIBS qvdevice
  ENV "TZ=Europe/Berlin"
  TIMEOUT 60)
qv_add_qtest(tst_quorveldatasource STANDINS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_quorveldatasource.cpp
  LIBS qvdevice
  ENV "TZ=Europe/Berlin"
  TIMEOUT 1800)
