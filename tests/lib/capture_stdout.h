#pragma once
// Runs a piece of code and returns what it wrote on standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

template <class F>
std::string capture_stdout(F&& f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  std::forward<F>(f)();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}
