#include "rvf/writer.h"
// Placeholder until the writer lands.
namespace rvf {
struct Writer::State {};
bool Writer::AcceptsFrameRate(double fps) { return fps > 0 && fps <= 70; }
double Writer::MaxFrameRate() { return 70; }
Writer::Writer() = default;
Writer::~Writer() = default;
Status Writer::Open(const std::string&, const WriterOptions&) { return Status::Error("not built yet"); }
Status Writer::AddFrame(const GreyImage&, int64_t) { return Status::Error("not built yet"); }
Status Writer::EndVideo() { return Status::Ok(); }
Status Writer::AddMp3(const uint8_t*, size_t, int64_t) { return Status::Error("not built yet"); }
Status Writer::EndAudio() { return Status::Ok(); }
Status Writer::Finish() { return Status::Error("not built yet"); }
void Writer::Abandon() {}
}  // namespace rvf
