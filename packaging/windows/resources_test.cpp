// zubi.exe carries its resources: the duck icon with every size packed byte for byte from
// the native renderer's pictures and loadable by the system, the version from the
// project, and the manifest. Run under Wine with the program's and the pictures' paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Inspects a built program from outside: the file is opened as data, never run, and its icon,
// version and manifest are compared with the rendered PNGs, ZUBI_VERSION and fixed strings. main
// must fill these two globals before RUN_ALL_TESTS, because Module opens g_exe as it is
// constructed and the tests build their paths from both.
std::wstring g_exe;
std::string g_icon_dir;

// UTF-8 to UTF-16. The text never needs more UTF-16 units than it had bytes, so one call suffices
// and the outer resize trims the rest: "é" starts with room for 2 and ends as 1.
std::wstring wide(const std::string& s) {
  std::wstring out(s.size(), L'\0');
  out.resize(MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                                 static_cast<int>(out.size())));
  return out;
}

struct Module {
  HMODULE h = LoadLibraryExW(g_exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ~Module() {
    if (h) FreeLibrary(h);
  }
  // Copies the bytes out, because LockResource points into the module and dies with FreeLibrary. A
  // missing resource gives an empty string. FindResourceW takes the name before the type, the
  // reverse of this method.
  std::string resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC r = FindResourceW(h, name, type);
    if (!r) return {};
    HGLOBAL g = LoadResource(h, r);
    const char* p = static_cast<const char*>(LockResource(g));
    return p ? std::string(p, SizeofResource(h, r)) : std::string();
  }
};

#pragma pack(push, 2)
// Packing to 2 keeps this at the 14 bytes stored in the file; default alignment would pad it to 16
// and misplace each entry after the first.
struct GroupEntry {  // one picture of an RT_GROUP_ICON directory
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD size;
  WORD id;
};
#pragma pack(pop)

TEST(Resources, IconHoldsTheRenderedPicturesAndLoads) {
  Module m;
  ASSERT_NE(m.h, nullptr) << GetLastError();
  const std::string group = m.resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  ASSERT_GE(group.size(), 6u);
  const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  // A 6-byte header, its last WORD the count, then the entries: six pictures make 6 + 6 * 14 = 90
  // bytes.
  ASSERT_EQ(group.size(), 6u + count * sizeof(GroupEntry));
  const int sizes[] = {16, 24, 32, 48, 64, 256};
  ASSERT_EQ(count, std::size(sizes));
  for (WORD i = 0; i < count; ++i) {
    const auto* e = reinterpret_cast<const GroupEntry*>(group.data() + 6 + i * sizeof(GroupEntry));
    const int n = sizes[i];
    // The width is one byte, so 256 is stored as 0; the mask leaves the smaller sizes unchanged.
    EXPECT_EQ(e->width, n & 255) << n;
    std::ifstream in(g_icon_dir + "/" + std::to_string(n) + "x" + std::to_string(n) + "/apps/app.zubi.desktop.png",
                     std::ios::binary);
    const std::string png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(png.empty()) << n;
    EXPECT_EQ(m.resource(RT_ICON, MAKEINTRESOURCEW(e->id)), png) << n;
  }
  for (int n : {16, 32, 256}) {
    HANDLE icon = LoadImageW(m.h, MAKEINTRESOURCEW(1), IMAGE_ICON, n, n, 0);
    EXPECT_NE(icon, nullptr) << n;
    // Loaded without LR_SHARED, so the icon is ours to destroy.
    if (icon) DestroyIcon(static_cast<HICON>(icon));
  }
}

TEST(Resources, VersionIsTheProjects) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(g_exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(g_exe.c_str(), 0, size, info.data()));
  auto text = [&](const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT len = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041604B0\\") + key;
    // The value points into info, hence the copy; a missing key becomes an empty string and fails
    // the comparison.
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &len) || !value) return std::wstring();
    return std::wstring(value);
  };
  EXPECT_EQ(text(L"ProductName"), L"Zubi");
  EXPECT_EQ(text(L"ProductVersion"), wide(ZUBI_VERSION));
  EXPECT_EQ(text(L"FileVersion"), wide(ZUBI_VERSION));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // Major and minor share the high DWORD and the patch is the upper half of the low one: 1.2.3 is
  // 0x00010002 and 0x0003 there. The fourth number isn't compared.
  const std::string dotted = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                             std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                             std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(dotted, ZUBI_VERSION);
}

TEST(Resources, ManifestAsksForPerMonitorDpiAndUtf8) {
  Module m;
  ASSERT_NE(m.h, nullptr);
  const std::string manifest = m.resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  for (const char* want : {"PerMonitorV2, PerMonitor", ">UTF-8</activeCodePage>",
                           "Microsoft.Windows.Common-Controls", "level=\"asInvoker\""}) {
    EXPECT_NE(manifest.find(want), std::string::npos) << want;
  }
}

}  // namespace

// Usage: zubi_resources_test ZUBI.EXE ICON_DIR [gtest options]
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own options from argc, so just the two paths remain.
  if (argc != 3) {
    std::fprintf(stderr, "[zubi] uso: %s ZUBI.EXE PASTA_DOS_ICONES\n", argv[0]);
    return 2;
  }
  g_exe = wide(argv[1]);
  g_icon_dir = argv[2];
  return RUN_ALL_TESTS();
}
