# The feeder database source against a PostgreSQL server of the test's own, and the feeder's direction policy.
# Berlin local time, so that a shift between the computer's zone, the server's and the session's would show.
qv_add_qtest(tst_tevikdatasource STANDINS SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tevikdatasource.cpp
  LIBS qvexchange Qt5::Sql ENV "TZ=Europe/Berlin" TIMEOUT 600)
qv_add_qtest(tst_teviksynchronizationdirectionmanager
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_teviksynchronizationdirectionmanager.cpp LIBS qvexchange
  ENV "TZ=Europe/Berlin" TIMEOUT 60)
