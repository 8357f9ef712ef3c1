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
