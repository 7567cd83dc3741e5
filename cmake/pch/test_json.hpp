#pragma once
// nlohmann-json's lexer, parser and serializer for the inputs tests read from, compiled
// once (test_json.cpp) for every test binary instead of again in each batch that parses
// or dumps a document.
#include <nlohmann/json.hpp>

#include <string>

#define ZP_TEST_JSON_INSTANCES(KIND)                                                                                   \
  KIND template class nlohmann::detail::lexer<nlohmann::json,                                                          \
                                              nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;  \
  KIND template class nlohmann::detail::parser<nlohmann::json,                                                         \
                                               nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>; \
  KIND template class nlohmann::detail::lexer<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;  \
  KIND template class nlohmann::detail::parser<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>; \
  KIND template class nlohmann::detail::lexer<nlohmann::json, nlohmann::detail::input_stream_adapter>;                 \
  KIND template class nlohmann::detail::parser<nlohmann::json, nlohmann::detail::input_stream_adapter>;                \
  KIND template class nlohmann::detail::serializer<nlohmann::json>;

ZP_TEST_JSON_INSTANCES(extern)
