# The German translation against the sources: every text lupdate finds has a finished entry in
# resources/translations/*.ts, and every entry there is still found (lupdate writes only into a temporary file).
add_test(NAME translations_complete
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_translations.py $<TARGET_FILE:Qt5::lupdate> ${PROJECT_SOURCE_DIR})
set_tests_properties(translations_complete PROPERTIES TIMEOUT 120 ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1" LABELS unit)
