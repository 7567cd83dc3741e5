// The compiled parts of Asio (with its TLS layer); Beast's are in beast.cpp.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
