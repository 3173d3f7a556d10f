# The data model's records, lists, interfaces and the device time conversion.
set(records_libs qvmodel)
qv_add_qtest(tst_animaldata SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_animaldata.cpp LIBS ${records_libs}
             ENV "TZ=Europe/Berlin" TIMEOUT 60)
qv_add_qtest(tst_ratingdata SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ratingdata.cpp LIBS ${records_libs} TIMEOUT 60)
qv_add_qtest(tst_registrationlists SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_registrationlists.cpp LIBS ${records_libs}
             ENV "TZ=Europe/Berlin" TIMEOUT 60)
qv_add_qtest(tst_idatasource SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_idatasource.cpp LIBS ${records_libs} TIMEOUT 60)
# The device time conversion depends on the system zone, which a process reads once at start: one run per zone.
qv_add_qtest(tst_dataconverter_berlin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dataconverter.cpp LIBS ${records_libs}
             ENV "TZ=Europe/Berlin" TIMEOUT 300)
qv_add_qtest(tst_dataconverter_utc SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dataconverter.cpp LIBS ${records_libs}
             ENV "TZ=UTC" TIMEOUT 300)
# A system locale with its own digits must not reach the texts of the exchange files.
qv_add_qtest(tst_dataconverter_farsi SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dataconverter.cpp LIBS ${records_libs}
             ENV "TZ=UTC;LANG=fa_IR.UTF-8" TIMEOUT 300)
