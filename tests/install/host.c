/* A small C host built against the installed library: one image in, one
 * PDF out, the result code as the exit status. */
#include <stdio.h>
#include <zembra.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: host IMAGE OUTPUT.pdf\n");
    return 2;
  }
  char error[256] = "";
  ZBR_SilentRunning();
  if (ZBR_AddImage(argv[1]) != 0) return 3;
  int result = ZBR_MakePDF(argv[2], 0, error, sizeof error);
  if (result != 0) fprintf(stderr, "ZBR_MakePDF: %d %s\n", result, error);
  printf("version %d\n", ZBR_GetDLLVersion());
  return result;
}
