# The plain CSV export and the HI-Tier notification CSV exports, on records built in a temporary animals directory.
qv_add_qtest(tst_csvdatasink SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_csvdatasink.cpp LIBS qvexchange
  ENV "TZ=Europe/Berlin" TIMEOUT 60)
qv_add_qtest(tst_csvhitdatasink SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_csvhitdatasink.cpp LIBS qvexchange qvresources
  ENV "TZ=Europe/Berlin" TIMEOUT 60)

# The arrival date is the UTC date. Fourteen hours ahead of UTC and twelve behind, at any moment one of the two
# local dates differs from it, so that a local date in the cell cannot pass both.
foreach(zone IN ITEMS "Etc/GMT-14" "Etc/GMT+12")
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" zone_name "${zone}")
  add_test(NAME tst_csvhitdatasink_utc_date_${zone_name} COMMAND tst_csvhitdatasink purchaseDateIsTheUtcDate)
  set_tests_properties(tst_csvhitdatasink_utc_date_${zone_name} PROPERTIES
    TIMEOUT 60
    LABELS unit
    ENVIRONMENT "QT_LOGGING_RULES=;LANG=C.UTF-8;LC_ALL=;TZ=${zone}")
endforeach()

# The file names keep ASCII digits under a locale that writes digits of its own.
foreach(run IN ITEMS "tst_csvdatasink;writesOnlyHeaderLinesWithoutRecords" "tst_csvhitdatasink;fileNameHasAsciiDigits")
  list(GET run 0 binary)
  list(GET run 1 function)
  add_test(NAME ${binary}_persian_locale COMMAND ${binary} ${function})
  set_tests_properties(${binary}_persian_locale PROPERTIES
    TIMEOUT 60
    LABELS unit
    ENVIRONMENT "QT_LOGGING_RULES=;LANG=fa_IR.UTF-8;LC_ALL=;TZ=Europe/Berlin")
endforeach()
