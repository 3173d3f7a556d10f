# The HerdePlus import file: its schema, its reading into the data model and its failures.
qv_add_qtest(tst_herdeplusdatasource SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_herdeplusdatasource.cpp
             LIBS qvexchange qvresources ENV "TZ=Europe/Berlin" TIMEOUT 120)
