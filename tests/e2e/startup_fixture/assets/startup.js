// Each window asks the program where the set-up stands and reports it on the console, which
// the test program prints on its standard output.
const shell = window.__KELPO_SHELL__;
const report = (text) => {
  document.getElementById("state").textContent = text;
  console.log(`KELPO-STARTUP ${shell.label} ${text}`);
};
shell
  .invoke("setup_state", {})
  .then((state) => report(`setup_state ${JSON.stringify(state)}`))
  .catch((error) => report(`failed ${error}`));
// What the panel is asked to show, for the tests of the tray, the hotkey and the shell actions.
shell.listen("panel-open", (view) => console.log(`KELPO-STARTUP ${shell.label} panel-open ${JSON.stringify(view)}`));
