// The main of every test program: GoogleTest's, and at its end the worker
// threads' end that every program of the project makes.
#include <gtest/gtest.h>

#include "image/worker_threads.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  pellmora::endWorkerThreads();
  return status;
}
