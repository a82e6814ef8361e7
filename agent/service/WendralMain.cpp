// Wendral.exe: everything is in Wendral.dll.
extern "C" int AgentMain(int argc, char** argv);

int main(int argc, char** argv) { return AgentMain(argc, argv); }
