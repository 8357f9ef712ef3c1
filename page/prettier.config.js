// The page's formatting, as `npm run format` writes it and `npm run format:check` (ctest's page.format)
// checks it: single quotes, semicolons, trailing commas, lines up to 120 columns as in the C++ code.
/** @type {import('prettier').Config} */
export default {
  printWidth: 120,
  singleQuote: true,
  trailingComma: 'all',
  semi: true,
};
