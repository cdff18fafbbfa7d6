// A library of the example's own, which the packed program carries beside
// the viewer as render.dll.
extern "C" __declspec(dllexport) const char* render_name() {
  return "render 1.0";
}
