# The account web service: HTTP server, handlers, checks, mail and its command line.
find_package(Boost 1.81 REQUIRED COMPONENTS url)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(fmt REQUIRED)
find_package(CLI11 CONFIG QUIET)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)

fieldops_library(account_service
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/http_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crypto.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hash_pool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/guards.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mail.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replies.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service.cpp
  DEPS account_storage Boost::url Boost::headers OpenSSL::SSL OpenSSL::Crypto CURL::libcurl
       fmt::fmt PkgConfig::SODIUM PkgConfig::ARGON2 Threads::Threads)
# Deprecated Asio names stay off.
target_compile_definitions(account_service PUBLIC BOOST_ASIO_NO_DEPRECATED)
if(TARGET CLI11::CLI11)
  target_link_libraries(account_service PUBLIC CLI11::CLI11)
endif()

add_executable(account-service ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(account-service PRIVATE account_service)
