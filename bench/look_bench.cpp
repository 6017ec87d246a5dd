// How long the duck's picture takes to build: once per animation tick, blink or view.
#include <benchmark/benchmark.h>

#include "look/animator.h"
#include "look/preview.h"
#include "look/sprite.h"

namespace {

using namespace zubi::look;
using zubi::config::Mood;

// Times the duck's picture at several depths: composing one pose, rendering it facing left, an
// animator step with its picture, generating a pose, and a whole PNG preview. Where a mood entry
// and pose frame are needed, they are looked up before the loop, so only the drawing is measured.
// Results go through DoNotOptimize so the compiler can't drop the work.
const Look kPlain{};
const Look kDressed{"preto", {"chapeu-seletor", "oculos-escuros", "laco"}};

void BM_ComposeIdlePlain(benchmark::State& state) {
  const MoodEntry& m = mood_entry(Mood::Feliz);
  const PoseFrame& f = pose_set(Animation::Idle)[0];
  for (auto _ : state) benchmark::DoNotOptimize(compose(m, f, false, kPlain));
}
BENCHMARK(BM_ComposeIdlePlain);

void BM_ComposeRunDressed(benchmark::State& state) {
  const MoodEntry& m = mood_entry(Mood::Raiva);
  const PoseFrame& f = pose_set(Animation::Run)[1];
  for (auto _ : state) benchmark::DoNotOptimize(compose(m, f, false, kDressed));
}
BENCHMARK(BM_ComposeRunDressed);

void BM_RenderLeftDressed(benchmark::State& state) {
  const MoodEntry& m = mood_entry(Mood::Triste);
  const PoseFrame& f = pose_set(Animation::Walk)[0];
  std::uint64_t tick = 0;
  // The tick moves on each pass, so the timing isn't tied to one tick value.
  for (auto _ : state) benchmark::DoNotOptimize(render(m, f, zubi::sim::Facing::Left, false, tick++, kDressed));
}
BENCHMARK(BM_RenderLeftDressed);

void BM_AnimatorTickAndPicture(benchmark::State& state) {
  Animator a;
  // A constant instead of chance keeps runs comparable.
  a.random = [] { return 0.5; };
  zubi::sim::DuckView v;
  v.mood = Mood::Raiva;
  v.pace = zubi::sim::Pace::Fast;
  v.mode = zubi::sim::DuckMode::Chase;
  receive_view(a, v, 0);
  receive_look(a, kDressed);
  for (auto _ : state) {
    // Jumps straight to the animator's own next deadline, so nothing waits on a real clock. The
    // view and look received above must leave a deadline pending, since it is dereferenced
    // unchecked.
    advance(a, *next_deadline(a));
    benchmark::DoNotOptimize(picture(a));
  }
}
BENCHMARK(BM_AnimatorTickAndPicture);

void BM_GeneratePose(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(generate_pose(PoseParams{.bob = -1, .head_dx = 1, .foot_back = 2}));
}
BENCHMARK(BM_GeneratePose);

void BM_PreviewPng(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(preview_png_for_key("raiva|preto|chapeu-seletor,oculos-escuros,laco"));
}
BENCHMARK(BM_PreviewPng);

}  // namespace
