// Stand-ins for CUPS' lp, lpstat and lpoptions, for tests of printing: one
// printer "OvTestPrinter" (A4, 300 and 600 dpi, the default). lp keeps each
// received file as job-<n>.pdf in the folder $OV_CUPS_SPOOL and adds a line
// "<printer>\t<title>\t<file name>" to jobs.log there. The program acts by
// the name it was started under (argv[0]).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The one name lpstat reports and lpoptions and lp accept; both compare it exactly, case included.
const char* kPrinter = "OvTestPrinter";

// Returns a pointer into the argument, not a copy: "/tmp/bin/lp" gives "lp", and a path without a
// slash comes back whole.
const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Options are answered in order, so lines printed before an unknown option stay printed; without
// options it prints nothing and succeeds.
int Lpstat(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "-e"))
      printf("%s\n", kPrinter);
    else if (!strcmp(argv[i], "-d"))
      printf("system default destination: %s\n", kPrinter);
    else {
      fprintf(stderr, "lpstat (stand-in): unknown option %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}

int Lpoptions(int argc, char** argv) {
  // The count is tested first, so argv[1] to argv[3] exist when they are compared.
  if (argc != 4 || strcmp(argv[1], "-p") || strcmp(argv[3], "-l")) {
    fprintf(stderr, "lpoptions (stand-in): usage lpoptions -p <printer> -l\n");
    return 1;
  }
  if (strcmp(argv[2], kPrinter)) {
    fprintf(stderr, "lpoptions: The printer or class does not exist.\n");
    return 1;
  }
  // The asterisk marks the default choice, here A4 and, below, 600dpi.
  printf("PageSize/Media Size: Letter *A4 Legal\n");
  printf("Resolution/Output Resolution: 300dpi *600dpi\n");
  return 0;
}

int Lp(int argc, char** argv) {
  const char* printer = nullptr;
  const char* title = "";
  const char* file = nullptr;
  // An option's value is taken by stepping i past it. A trailing "-d" or "-t" has none and is
  // refused, as is "--" unless exactly one argument follows it.
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "-d") && i + 1 < argc)
      printer = argv[++i];
    else if (!strcmp(argv[i], "-t") && i + 1 < argc)
      title = argv[++i];
    else if (!strcmp(argv[i], "--") && i + 2 == argc)
      file = argv[++i];
    else {
      fprintf(stderr, "lp (stand-in): unexpected argument %s\n", argv[i]);
      return 1;
    }
  }
  if (!printer || strcmp(printer, kPrinter)) {
    fprintf(stderr, "lp: The printer or class does not exist.\n");
    return 1;
  }
  const char* spool = getenv("OV_CUPS_SPOOL");
  if (!spool || !file) {
    fprintf(stderr, "lp (stand-in): needs OV_CUPS_SPOOL and a file\n");
    return 1;
  }
  int n = 1;
  std::string target;
  // Takes the lowest free number: with job-1.pdf and job-2.pdf present, n ends at 3. The log line
  // and the request id reuse it.
  for (;; ++n) {
    target = std::string(spool) + "/job-" + std::to_string(n) + ".pdf";
    if (access(target.c_str(), F_OK) != 0) break;
  }
  FILE* in = fopen(file, "rb");
  // The target is created only once the source has opened, so an unreadable file leaves no empty
  // job behind.
  FILE* out = in ? fopen(target.c_str(), "wb") : nullptr;
  if (!in || !out) {
    if (in) fclose(in);
    fprintf(stderr, "lp: Unable to access \"%s\"\n", file);
    return 1;
  }
  char buf[65536];
  size_t k;
  while ((k = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, k, out);
  fclose(in);
  // Closing flushes what is still buffered, so its result decides the exit code.
  bool ok = fclose(out) == 0;
  FILE* log = fopen((std::string(spool) + "/jobs.log").c_str(), "a");
  // A log that cannot be opened does not fail the job.
  if (log) {
    fprintf(log, "%s\t%s\tjob-%d.pdf\n", printer, title, n);
    fclose(log);
  }
  printf("request id is %s-%d (1 file(s))\n", printer, n);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = BaseName(argv[0]);
  if (!strcmp(name, "lpstat")) return Lpstat(argc, argv);
  if (!strcmp(name, "lpoptions")) return Lpoptions(argc, argv);
  if (!strcmp(name, "lp")) return Lp(argc, argv);
  fprintf(stderr, "%s: the CUPS stand-in runs as lp, lpstat or lpoptions\n", name);
  // 2 tells a wrong program name from the commands' own failures, which return 1.
  return 2;
}
