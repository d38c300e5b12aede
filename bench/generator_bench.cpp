// generate_password with the operating system's random source, at the
// default length and at the longest allowed.
#include <benchmark/benchmark.h>

#include "generator/password_generator.h"
#include "platform/linux/system_random.h"

namespace {

using quillory::generator::GeneratorRequest;

void BM_GeneratePassword(benchmark::State& state) {
  quillory::platform::linux_backend::SystemRandom random;
  const GeneratorRequest request{static_cast<std::uint8_t>(state.range(0)), true, true, true, true, false};
  for (auto _ : state) {
    auto password = quillory::generator::generate_password(request, random);
    if (!password.ok()) state.SkipWithError("randomness failed");
    benchmark::DoNotOptimize(password);
  }
}
BENCHMARK(BM_GeneratePassword)->Arg(20)->Arg(128);

}  // namespace
