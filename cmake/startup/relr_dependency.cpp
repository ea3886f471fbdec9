// The C library refuses a program with packed relative relocations (DT_RELR)
// unless it names the library's GLIBC_ABI_DT_RELR version. Newer linkers add
// that version themselves; for lld 14 this reference adds it. Its one
// relocation resolves to zero.
__asm__(".symver quorvelin_relr_dependency, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR");
extern "C" char quorvelin_relr_dependency;
extern "C" {
[[gnu::used]] char *const quorvelin_relr_reference = &quorvelin_relr_dependency;
}
