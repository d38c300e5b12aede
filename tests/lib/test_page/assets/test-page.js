// The stand-in page's script: shows that module scripts load from the
// embedded table, and that the shell's page-side interface is there.
const status = document.getElementById("status");
status.textContent = "Test page (the page's own build is not embedded): " +
  (typeof window.__shell === "object" ? "shell ready" : "no shell");
document.documentElement.dataset.loaded = "yes";
