// Entry of the page: the font, then App mounted into #root; password
// fields get no context menu.
import "@fontsource-variable/inter";
import "./styles/index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { keepContextMenusOffPasswordFields } from "./app/passwordInput";

keepContextMenusOffPasswordFields(document);

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
