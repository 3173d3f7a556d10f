# Animal files, the device animal record and the herd store.
qv_add_qtest(tst_animalfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_animalfile.cpp LIBS qvdevice TIMEOUT 120)
qv_add_qtest(tst_animalheader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_animalheader.cpp LIBS qvdevice TIMEOUT 60)
qv_add_qtest(tst_animals SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_animals.cpp LIBS qvdevice TIMEOUT 120)
