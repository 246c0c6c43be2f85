// Writes a catalog document with the rows of another repeated: `dv_grow_catalog IN OUT TIMES`.
// Every copy after the first renames its services (suffix "-copyN"), so all rows stay distinct;
// the text is copied as it is, so line ends and indentation stay those of IN.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: dv_grow_catalog IN OUT TIMES\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int times = std::stoi(argv[3]);
  const std::size_t open = doc.find('[', doc.find("\"operations\""));
  const std::size_t close = doc.rfind(']');
  if (!in || open == std::string::npos || close == std::string::npos || close < open || times < 1) {
    std::cerr << "dv_grow_catalog: not a catalog document: " << argv[1] << "\n";
    return 1;
  }
  const std::string rows = doc.substr(open + 1, close - open - 1);
  const std::size_t lastBrace = rows.rfind('}');
  std::string out = doc.substr(0, open + 1);
  const std::string key = "\"service\": \"";
  for (int copy = 0; copy < times; ++copy) {
    std::string part = rows.substr(0, lastBrace + 1);
    if (copy > 0) {
      for (std::size_t at = part.find(key); at != std::string::npos; at = part.find(key, at)) {
        at = part.find('"', at + key.size());
        part.insert(at, "-copy" + std::to_string(copy));
      }
    }
    out += part;
    if (copy + 1 < times) out += ',';
  }
  out += rows.substr(lastBrace + 1);
  out += doc.substr(close);
  std::ofstream(argv[2], std::ios::binary) << out;
  return 0;
}
