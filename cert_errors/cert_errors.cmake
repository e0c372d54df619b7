target_sources(ruvo_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/certificate_errors.h
    ${CMAKE_CURRENT_LIST_DIR}/certificate_errors.cpp)
# The page that explains a failed certificate, beside the other internal pages.
qt_add_resources(ruvo_core "ruvo_cert_error_page" PREFIX "/" BASE ${CMAKE_SOURCE_DIR}/resources FILES
    ${CMAKE_SOURCE_DIR}/resources/cert-error.html)
