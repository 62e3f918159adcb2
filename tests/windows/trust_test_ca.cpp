// Adds a certificate (DER file) to the current user's trusted root
// certificates, as a test CA that the https runs' server certificate is
// issued by.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trust_test_ca CERTIFICATE.der\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<BYTE> der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store || der.empty()) {
    std::fprintf(stderr, "trust_test_ca: cannot open the store or read the certificate\n");
    return 1;
  }
  BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                static_cast<DWORD>(der.size()),
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (!added) std::fprintf(stderr, "trust_test_ca: error %lu\n", GetLastError());
  CertCloseStore(store, 0);
  return added ? 0 : 1;
}
